-- Accounts, their transactions and recurring streams, and device tokens.

CREATE TABLE IF NOT EXISTS accounts (
    id TEXT PRIMARY KEY,
    plaid_account_id TEXT,
    plaid_item_id TEXT,
    name TEXT NOT NULL,
    official_name TEXT,
    type TEXT NOT NULL,
    subtype TEXT,
    mask TEXT,
    institution_name TEXT,
    current_balance REAL,
    available_balance REAL,
    currency_code TEXT DEFAULT 'USD',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS transactions (
    id TEXT PRIMARY KEY,
    plaid_transaction_id TEXT UNIQUE,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    amount REAL NOT NULL,
    date TEXT NOT NULL,
    name TEXT NOT NULL,
    merchant_name TEXT,
    category_primary TEXT,
    category_detailed TEXT,
    pending BOOLEAN DEFAULT FALSE,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS recurring_transactions (
    id TEXT PRIMARY KEY,
    plaid_stream_id TEXT UNIQUE,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    merchant_name TEXT,
    description TEXT,
    amount REAL NOT NULL,
    frequency TEXT,
    category_primary TEXT,
    category_detailed TEXT,
    first_date TEXT,
    last_date TEXT,
    next_expected_date TEXT,
    is_active BOOLEAN DEFAULT TRUE,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS device_tokens (
    id TEXT PRIMARY KEY,
    token TEXT NOT NULL UNIQUE,
    platform TEXT NOT NULL DEFAULT 'ios',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
