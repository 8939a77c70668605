-- Total balance per user, at most one snapshot per UTC day.

CREATE TABLE IF NOT EXISTS balance_snapshots (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    total_balance REAL NOT NULL,
    captured_at TEXT NOT NULL
);

CREATE UNIQUE INDEX IF NOT EXISTS balance_snapshots_daily_user
    ON balance_snapshots (user_id, DATE(captured_at));
