-- Where an account comes from ('plaid' or 'simplefin'), and runtime state that outlives the process.

ALTER TABLE accounts ADD COLUMN source TEXT NOT NULL DEFAULT 'plaid';

CREATE TABLE IF NOT EXISTS kv_store (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
