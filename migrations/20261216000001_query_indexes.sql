-- Indexes for the queries that run on every unlock, refresh and dashboard
-- load, so that none of them reads the whole transactions table.
--
-- The week and month sums (weekly summary, spending trends) find their rows by
-- user and date range and read every column they need from the index itself;
-- the newest-first transaction pages follow its order (date, then created_at)
-- and stop at the page's end.
CREATE INDEX IF NOT EXISTS transactions_user_date
    ON transactions (user_id, date, created_at, pending, amount, category_primary, llm_category);

-- A page of one account's transactions in the same order, and the deletion of
-- an institution's accounts (every deleted account is checked for remaining
-- transactions).
CREATE INDEX IF NOT EXISTS transactions_account_date
    ON transactions (account_id, date, created_at);

-- The net-worth history: one user's snapshots since a moment, oldest first,
-- read from the index alone.
CREATE INDEX IF NOT EXISTS balance_snapshots_user_captured
    ON balance_snapshots (user_id, captured_at, total_balance);
