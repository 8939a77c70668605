-- One summary per user and period: keep the most recently generated one. Between
-- rows generated at the same time the one stored last (highest rowid) stays, so
-- the outcome never depends on the engine's scan order.

DELETE FROM weekly_summaries
WHERE rowid IN (
    SELECT rowid FROM (
        SELECT rowid,
               ROW_NUMBER() OVER (
                   PARTITION BY user_id, period_start
                   ORDER BY generated_at DESC, rowid DESC
               ) AS position
        FROM weekly_summaries
    )
    WHERE position > 1
);

CREATE UNIQUE INDEX IF NOT EXISTS weekly_summaries_user_period
    ON weekly_summaries (user_id, period_start);
