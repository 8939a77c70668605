-- Accounts are found by the bank's own account id on every write: each
-- SimpleFIN account of a sync, each Plaid balance update and each account of
-- a new link. Without an index each of those lookups read the whole accounts
-- table, so a reply with many accounts took time growing with the square of
-- their number. The creation time follows, so that the oldest of several rows
-- with one bank id is found without a sort.
CREATE INDEX IF NOT EXISTS accounts_plaid_account_created
    ON accounts (plaid_account_id, created_at);
