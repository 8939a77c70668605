-- Purchase lines of e-mailed receipts, to be matched with bank transactions.

CREATE TABLE IF NOT EXISTS receipt_items (
    id TEXT PRIMARY KEY,
    transaction_id TEXT,
    account_id TEXT,
    source_merchant TEXT NOT NULL,
    description TEXT NOT NULL,
    amount REAL NOT NULL,
    category TEXT,
    receipt_date TEXT NOT NULL,
    email_message_id TEXT,
    created_at TEXT NOT NULL
);

-- One line per message, description and amount; lines without a message id are not de-duplicated.
CREATE UNIQUE INDEX IF NOT EXISTS idx_receipt_items_message_item
    ON receipt_items (email_message_id, description, amount)
    WHERE email_message_id IS NOT NULL;

CREATE INDEX IF NOT EXISTS idx_receipt_items_natural_key
    ON receipt_items (source_merchant, receipt_date, description, amount);
