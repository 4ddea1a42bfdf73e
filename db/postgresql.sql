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
-- table's triggers: nobody else may call them, and they refuse any other
-- table. The fold runs under a transaction-level advisory lock that a change
-- only tries to take, so the count rows are written by one transaction at a
-- time and no status change ever waits for them.
CREATE OR REPLACE FUNCTION HV_COUNT_STATUS() RETURNS trigger LANGUAGE plpgsql
  SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF TG_RELID <> 'public.T_HVUSERPROFILES'::regclass THEN
    RAISE EXCEPTION 'HV_COUNT_STATUS counts the players of T_HVUSERPROFILES only';
  END IF;
  IF TG_OP IN ('UPDATE', 'DELETE') THEN
    IF TG_OP = 'UPDATE' AND OLD.OnOffLineStatus IS NOT DISTINCT FROM NEW.OnOffLineStatus THEN
      RETURN NULL;
    END IF;
    INSERT INTO T_HVSTATUSDELTAS (OnOffLineStatus, Step) VALUES (OLD.OnOffLineStatus, -1);
  END IF;
  IF TG_OP IN ('UPDATE', 'INSERT') THEN
    INSERT INTO T_HVSTATUSDELTAS (OnOffLineStatus, Step) VALUES (NEW.OnOffLineStatus, 1);
  END IF;
  IF pg_try_advisory_xact_lock(1213612867, 1) THEN
    WITH moved AS (DELETE FROM T_HVSTATUSDELTAS RETURNING OnOffLineStatus, Step)
    INSERT INTO T_HVSTATUSCOUNTS AS c (OnOffLineStatus, Players)
      SELECT OnOffLineStatus, SUM(Step) FROM moved GROUP BY OnOffLineStatus
      ON CONFLICT (OnOffLineStatus) DO UPDATE SET Players = c.Players + EXCLUDED.Players;
  END IF;
  RETURN NULL;
END
$$;

REVOKE EXECUTE ON FUNCTION HV_COUNT_STATUS() FROM PUBLIC;

CREATE OR REPLACE TRIGGER TR_HVSTATUSCOUNTS AFTER INSERT OR DELETE OR UPDATE OF OnOffLineStatus
  ON T_HVUSERPROFILES FOR EACH ROW EXECUTE FUNCTION HV_COUNT_STATUS();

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
