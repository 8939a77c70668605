-- Alerts fired per transaction; insufficient-funds alerts use '__balance_check__' as transaction_id.

CREATE TABLE IF NOT EXISTS alert_log (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    alert_type TEXT NOT NULL,
    transaction_id TEXT NOT NULL,
    fired_at TEXT NOT NULL
);

CREATE UNIQUE INDEX IF NOT EXISTS alert_log_dedup
    ON alert_log (user_id, alert_type, transaction_id);
