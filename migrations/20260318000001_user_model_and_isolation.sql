-- Users and their sessions, invites and audit trail; every data table gets an owner.

CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    email TEXT,
    apple_sub TEXT UNIQUE,
    google_sub TEXT UNIQUE,
    role TEXT NOT NULL DEFAULT 'user',
    invite_id TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    disabled_at TEXT
);

CREATE TABLE IF NOT EXISTS invites (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL,
    created_by TEXT NOT NULL REFERENCES users(id),
    claimed_by TEXT REFERENCES users(id),
    created_at TEXT NOT NULL,
    claimed_at TEXT
);

CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    refresh_token_hash TEXT NOT NULL UNIQUE,
    expires_at TEXT NOT NULL,
    created_at TEXT NOT NULL,
    revoked_at TEXT
);

CREATE TABLE IF NOT EXISTS audit_log (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    action TEXT NOT NULL,
    resource TEXT NOT NULL,
    ip_address TEXT,
    user_agent TEXT,
    created_at TEXT NOT NULL
);

-- The one local user owns everything stored so far.
INSERT INTO users (id, email, role, created_at, updated_at)
VALUES ('00000000-0000-0000-0000-000000000001', 'admin@localhost', 'admin', datetime('now'), datetime('now'))
ON CONFLICT(id) DO NOTHING;

ALTER TABLE accounts ADD COLUMN user_id TEXT NOT NULL DEFAULT '00000000-0000-0000-0000-000000000001';
ALTER TABLE transactions ADD COLUMN user_id TEXT NOT NULL DEFAULT '00000000-0000-0000-0000-000000000001';
ALTER TABLE recurring_transactions ADD COLUMN user_id TEXT NOT NULL DEFAULT '00000000-0000-0000-0000-000000000001';
ALTER TABLE plaid_items ADD COLUMN user_id TEXT NOT NULL DEFAULT '00000000-0000-0000-0000-000000000001';
ALTER TABLE device_tokens ADD COLUMN user_id TEXT NOT NULL DEFAULT '00000000-0000-0000-0000-000000000001';
ALTER TABLE receipt_items ADD COLUMN user_id TEXT NOT NULL DEFAULT '00000000-0000-0000-0000-000000000001';
