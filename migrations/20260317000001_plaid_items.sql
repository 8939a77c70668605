-- One row per linked Plaid connection (item), with its access token and sync cursor.

CREATE TABLE IF NOT EXISTS plaid_items (
    id TEXT PRIMARY KEY,
    item_id TEXT NOT NULL UNIQUE,
    access_token TEXT NOT NULL,
    institution_id TEXT,
    institution_name TEXT,
    status TEXT NOT NULL DEFAULT 'active',
    consent_expiration TEXT,
    cursor TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
