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

-- Players per status, kept by the trigger below, so that the presence counts
-- read one row whatever the number of registered players. Run on a server
-- made by an earlier build, this script adds the table and fills it once from
-- the rows there are.
CREATE TABLE IF NOT EXISTS T_HVSTATUSCOUNTS (
  OnOffLineStatus TEXT NOT NULL PRIMARY KEY,
  Players BIGINT NOT NULL DEFAULT 0
);

INSERT INTO T_HVSTATUSCOUNTS (OnOffLineStatus, Players)
  SELECT OnOffLineStatus, COUNT(*) FROM T_HVUSERPROFILES
  WHERE NOT EXISTS (SELECT 1 FROM T_HVSTATUSCOUNTS)
  GROUP BY OnOffLineStatus;

-- A status change moves one player from one row to another. The two rows are
-- changed in the order of their status texts, so that two players changing in
-- opposite directions at once never wait on each other.
-- The functions run with their owner's rights: the clients' account may read
-- the counts but not write them.
CREATE OR REPLACE FUNCTION HV_COUNT_STATUS() RETURNS trigger LANGUAGE plpgsql
  SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  first_status TEXT;
  first_step BIGINT;
  second_status TEXT;
  second_step BIGINT;
BEGIN
  IF TG_OP = 'INSERT' THEN
    first_status := NEW.OnOffLineStatus;
    first_step := 1;
  ELSIF TG_OP = 'DELETE' THEN
    first_status := OLD.OnOffLineStatus;
    first_step := -1;
  ELSIF OLD.OnOffLineStatus IS NOT DISTINCT FROM NEW.OnOffLineStatus THEN
    RETURN NULL;
  ELSIF OLD.OnOffLineStatus < NEW.OnOffLineStatus THEN
    first_status := OLD.OnOffLineStatus;
    first_step := -1;
    second_status := NEW.OnOffLineStatus;
    second_step := 1;
  ELSE
    first_status := NEW.OnOffLineStatus;
    first_step := 1;
    second_status := OLD.OnOffLineStatus;
    second_step := -1;
  END IF;
  INSERT INTO T_HVSTATUSCOUNTS AS c (OnOffLineStatus, Players) VALUES (first_status, first_step)
    ON CONFLICT (OnOffLineStatus) DO UPDATE SET Players = c.Players + EXCLUDED.Players;
  IF second_status IS NOT NULL THEN
    INSERT INTO T_HVSTATUSCOUNTS AS c (OnOffLineStatus, Players) VALUES (second_status, second_step)
      ON CONFLICT (OnOffLineStatus) DO UPDATE SET Players = c.Players + EXCLUDED.Players;
  END IF;
  RETURN NULL;
END
$$;

CREATE OR REPLACE TRIGGER TR_HVSTATUSCOUNTS AFTER INSERT OR DELETE OR UPDATE OF OnOffLineStatus
  ON T_HVUSERPROFILES FOR EACH ROW EXECUTE FUNCTION HV_COUNT_STATUS();

-- Emptying the player table empties the counts.
CREATE OR REPLACE FUNCTION HV_CLEAR_STATUS_COUNTS() RETURNS trigger LANGUAGE plpgsql
  SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  DELETE FROM T_HVSTATUSCOUNTS;
  RETURN NULL;
END
$$;

CREATE OR REPLACE TRIGGER TR_HVSTATUSCOUNTS_TRUNCATE AFTER TRUNCATE ON T_HVUSERPROFILES
  FOR EACH STATEMENT EXECUTE FUNCTION HV_CLEAR_STATUS_COUNTS();
