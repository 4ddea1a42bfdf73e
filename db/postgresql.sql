-- The main server's schema for PostgreSQL: the shared tables, then the relay
-- tables with their sequence column.
\ir schema.sql

-- Relayed game commands. RelaySeq numbers the rows in the order they were
-- written (writers never name it); the polls read in that order.
CREATE TABLE IF NOT EXISTS T_HVGAMECOMMANDS (
  RelaySeq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  CommandUniqueID TEXT NOT NULL UNIQUE,
  MatchUniqueID TEXT NOT NULL DEFAULT '',
  PlayerUniqueID TEXT NOT NULL DEFAULT '',
  DateTime TEXT NOT NULL DEFAULT '',
  CommandTxt TEXT NOT NULL DEFAULT '',
  RecipientUniqueID TEXT NOT NULL DEFAULT '',
  AcceptedBln INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS IX_HVGAMECOMMANDS_RECIPIENT ON T_HVGAMECOMMANDS (RecipientUniqueID, RelaySeq);

-- Relayed chat texts, numbered the same way.
CREATE TABLE IF NOT EXISTS T_HVMESSAGES (
  RelaySeq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  MessageUniqueID TEXT NOT NULL UNIQUE,
  RecipientUniqueID TEXT NOT NULL DEFAULT '',
  SenderUniqueID TEXT NOT NULL DEFAULT '',
  DateTime TEXT NOT NULL DEFAULT '',
  MessageTxt TEXT NOT NULL DEFAULT ''
);

CREATE INDEX IF NOT EXISTS IX_HVMESSAGES_RECIPIENT ON T_HVMESSAGES (RecipientUniqueID, RelaySeq);

-- Players per status, so that the presence counts read a handful of rows
-- whatever the number of registered players. A status change never waits on
-- another session: the trigger below only inserts a row into
-- T_HVSTATUSDELTAS (one step up or down for a status), and whichever change
-- finds no fold under way adds the steps into T_HVSTATUSCOUNTS and deletes
-- them. Readers take both through V_HVSTATUSCOUNTS. Run on a server made by
-- an earlier build, this script adds what is missing and fills the counts
-- once from the rows there are.
CREATE TABLE IF NOT EXISTS T_HVSTATUSCOUNTS (
  OnOffLineStatus TEXT NOT NULL PRIMARY KEY,
  Players BIGINT NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS T_HVSTATUSDELTAS (
  DeltaSeq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  OnOffLineStatus TEXT NOT NULL,
  Step BIGINT NOT NULL
);

CREATE INDEX IF NOT EXISTS IX_HVSTATUSDELTAS_STATUS ON T_HVSTATUSDELTAS (OnOffLineStatus);

INSERT INTO T_HVSTATUSCOUNTS (OnOffLineStatus, Players)
  SELECT OnOffLineStatus, COUNT(*) FROM T_HVUSERPROFILES
  WHERE NOT EXISTS (SELECT 1 FROM T_HVSTATUSCOUNTS)
  GROUP BY OnOffLineStatus;

CREATE OR REPLACE VIEW V_HVSTATUSCOUNTS AS
  SELECT OnOffLineStatus, CAST(SUM(Players) AS BIGINT) AS Players FROM (
    SELECT OnOffLineStatus, Players FROM T_HVSTATUSCOUNTS
    UNION ALL
    SELECT OnOffLineStatus, Step FROM T_HVSTATUSDELTAS
  ) AS kept GROUP BY OnOffLineStatus;

-- The counts are no secret: every client shows them.
GRANT SELECT ON V_HVSTATUSCOUNTS TO PUBLIC;

-- The functions run with their owner's rights, and only as the player
-- table's statement triggers: nobody else may call them, and they refuse any
-- other table. A statement adds one step per status it changed, read from its
-- transition tables, so that a change of N players costs O(N) however many
-- share the transaction. The fold runs under a transaction-level advisory
-- lock that a change only tries to take, so the count rows are written by one
-- transaction at a time and no status change ever waits for them; a
-- transaction folds once, at its first change, so that its later statements
-- never re-read the steps it has already folded (the steps they add wait for
-- the next transaction's fold, and readers add them meanwhile). Only a
-- READ COMMITTED transaction folds: under REPEATABLE READ or SERIALIZABLE the
-- delete of steps another transaction folded meanwhile would fail the status
-- change itself; its steps wait for the next fold.
-- A server made by an earlier build counted row by row with one trigger;
-- it goes first, so that no change is counted twice.
DROP TRIGGER IF EXISTS TR_HVSTATUSCOUNTS ON T_HVUSERPROFILES;

CREATE OR REPLACE FUNCTION HV_COUNT_STATUS() RETURNS trigger LANGUAGE plpgsql
  SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF TG_RELID <> 'public.T_HVUSERPROFILES'::regclass OR TG_LEVEL <> 'STATEMENT' THEN
    RAISE EXCEPTION 'HV_COUNT_STATUS counts the players of T_HVUSERPROFILES only, once a statement';
  END IF;
  IF TG_OP = 'INSERT' THEN
    INSERT INTO T_HVSTATUSDELTAS (OnOffLineStatus, Step)
      SELECT OnOffLineStatus, COUNT(*) FROM HV_NEW_ROWS GROUP BY OnOffLineStatus;
  ELSIF TG_OP = 'DELETE' THEN
    INSERT INTO T_HVSTATUSDELTAS (OnOffLineStatus, Step)
      SELECT OnOffLineStatus, -COUNT(*) FROM HV_OLD_ROWS GROUP BY OnOffLineStatus;
  ELSE
    INSERT INTO T_HVSTATUSDELTAS (OnOffLineStatus, Step)
      SELECT OnOffLineStatus, SUM(Step) FROM (
        SELECT OnOffLineStatus, 1 AS Step FROM HV_NEW_ROWS
        UNION ALL
        SELECT OnOffLineStatus, -1 FROM HV_OLD_ROWS
      ) AS changed GROUP BY OnOffLineStatus HAVING SUM(Step) <> 0;
  END IF;
  IF FOUND AND current_setting('transaction_isolation') = 'read committed'
     AND current_setting('hv.status_folded_by', true) IS DISTINCT FROM txid_current()::text
     AND pg_try_advisory_xact_lock(1213612867, 1) THEN
    PERFORM set_config('hv.status_folded_by', txid_current()::text, true);
    WITH moved AS (DELETE FROM T_HVSTATUSDELTAS RETURNING OnOffLineStatus, Step)
    INSERT INTO T_HVSTATUSCOUNTS AS c (OnOffLineStatus, Players)
      SELECT OnOffLineStatus, SUM(Step) FROM moved GROUP BY OnOffLineStatus
      ON CONFLICT (OnOffLineStatus) DO UPDATE SET Players = c.Players + EXCLUDED.Players;
  END IF;
  RETURN NULL;
END
$$;

REVOKE EXECUTE ON FUNCTION HV_COUNT_STATUS() FROM PUBLIC;

-- One trigger per kind of change: a trigger with transition tables takes one
-- event, and an UPDATE trigger no column list (the function skips statements
-- that changed no status).
CREATE OR REPLACE TRIGGER TR_HVSTATUSCOUNTS_INSERT AFTER INSERT ON T_HVUSERPROFILES
  REFERENCING NEW TABLE AS HV_NEW_ROWS FOR EACH STATEMENT EXECUTE FUNCTION HV_COUNT_STATUS();

CREATE OR REPLACE TRIGGER TR_HVSTATUSCOUNTS_DELETE AFTER DELETE ON T_HVUSERPROFILES
  REFERENCING OLD TABLE AS HV_OLD_ROWS FOR EACH STATEMENT EXECUTE FUNCTION HV_COUNT_STATUS();

CREATE OR REPLACE TRIGGER TR_HVSTATUSCOUNTS_UPDATE AFTER UPDATE ON T_HVUSERPROFILES
  REFERENCING OLD TABLE AS HV_OLD_ROWS NEW TABLE AS HV_NEW_ROWS
  FOR EACH STATEMENT EXECUTE FUNCTION HV_COUNT_STATUS();

-- Emptying the player table empties the counts.
CREATE OR REPLACE FUNCTION HV_CLEAR_STATUS_COUNTS() RETURNS trigger LANGUAGE plpgsql
  SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF TG_RELID <> 'public.T_HVUSERPROFILES'::regclass THEN
    RAISE EXCEPTION 'HV_CLEAR_STATUS_COUNTS empties the counts of T_HVUSERPROFILES only';
  END IF;
  PERFORM pg_advisory_xact_lock(1213612867, 1);
  DELETE FROM T_HVSTATUSDELTAS;
  DELETE FROM T_HVSTATUSCOUNTS;
  RETURN NULL;
END
$$;

REVOKE EXECUTE ON FUNCTION HV_CLEAR_STATUS_COUNTS() FROM PUBLIC;

CREATE OR REPLACE TRIGGER TR_HVSTATUSCOUNTS_TRUNCATE AFTER TRUNCATE ON T_HVUSERPROFILES
  FOR EACH STATEMENT EXECUTE FUNCTION HV_CLEAR_STATUS_COUNTS();
