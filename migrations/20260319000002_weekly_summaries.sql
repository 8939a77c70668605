-- Stored weekly summaries, newest first per user.

CREATE TABLE IF NOT EXISTS weekly_summaries (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    period_start TEXT NOT NULL,
    period_end TEXT NOT NULL,
    net_cash_flow REAL NOT NULL,
    total_inflow REAL NOT NULL,
    total_outflow REAL NOT NULL,
    status TEXT NOT NULL,
    top_categories TEXT NOT NULL,
    notification_text TEXT NOT NULL,
    generated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS weekly_summaries_user_generated
    ON weekly_summaries (user_id, generated_at DESC);
