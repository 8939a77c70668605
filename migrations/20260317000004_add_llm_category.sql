-- A category assigned by a later review, used when Plaid gives none.

ALTER TABLE transactions ADD COLUMN llm_category TEXT;
ALTER TABLE transactions ADD COLUMN llm_reviewed_at TEXT;
