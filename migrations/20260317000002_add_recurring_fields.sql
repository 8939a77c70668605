-- Direction and Plaid status of recurring streams.

ALTER TABLE recurring_transactions ADD COLUMN stream_type TEXT DEFAULT 'outflow';
ALTER TABLE recurring_transactions ADD COLUMN status TEXT DEFAULT 'unknown';
