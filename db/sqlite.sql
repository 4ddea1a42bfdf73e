-- The main server's schema for the embedded SQLite file: the shared tables,
-- then the relay tables with their sequence column.
\ir schema.sql

-- Relayed game commands. RelaySeq numbers the rows in the order they were
-- written (writers never name it); the polls read in that order.
CREATE TABLE IF NOT EXISTS T_HVGAMECOMMANDS (
  RelaySeq INTEGER PRIMARY KEY AUTOINCREMENT,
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
  RelaySeq INTEGER PRIMARY KEY AUTOINCREMENT,
  MessageUniqueID TEXT NOT NULL UNIQUE,
  RecipientUniqueID TEXT NOT NULL DEFAULT '',
  SenderUniqueID TEXT NOT NULL DEFAULT '',
  DateTime TEXT NOT NULL DEFAULT '',
  MessageTxt TEXT NOT NULL DEFAULT ''
);

CREATE INDEX IF NOT EXISTS IX_HVMESSAGES_RECIPIENT ON T_HVMESSAGES (RecipientUniqueID, RelaySeq);

-- Players per status, kept by the triggers below, so that the presence counts
-- read one row whatever the number of registered players. A file made by an
-- earlier build gets the table on open, filled once from the rows it holds.
CREATE TABLE IF NOT EXISTS T_HVSTATUSCOUNTS (
  OnOffLineStatus TEXT NOT NULL PRIMARY KEY,
  Players INTEGER NOT NULL DEFAULT 0
);

INSERT INTO T_HVSTATUSCOUNTS (OnOffLineStatus, Players)
  SELECT OnOffLineStatus, COUNT(*) FROM T_HVUSERPROFILES
  WHERE NOT EXISTS (SELECT 1 FROM T_HVSTATUSCOUNTS)
  GROUP BY OnOffLineStatus;

-- Readers take the counts through the view, as on a shared server, where
-- they are kept in two parts. A write on the embedded file holds the whole
-- file, so here the triggers change the counts in place.
CREATE VIEW IF NOT EXISTS V_HVSTATUSCOUNTS AS
  SELECT OnOffLineStatus, Players FROM T_HVSTATUSCOUNTS;

CREATE TRIGGER IF NOT EXISTS TR_HVSTATUSCOUNTS_INSERT AFTER INSERT ON T_HVUSERPROFILES
BEGIN
  INSERT INTO T_HVSTATUSCOUNTS (OnOffLineStatus, Players) VALUES (NEW.OnOffLineStatus, 1)
    ON CONFLICT (OnOffLineStatus) DO UPDATE SET Players = Players + 1;
END;

CREATE TRIGGER IF NOT EXISTS TR_HVSTATUSCOUNTS_DELETE AFTER DELETE ON T_HVUSERPROFILES
BEGIN
  UPDATE T_HVSTATUSCOUNTS SET Players = Players - 1 WHERE OnOffLineStatus = OLD.OnOffLineStatus;
END;

CREATE TRIGGER IF NOT EXISTS TR_HVSTATUSCOUNTS_UPDATE AFTER UPDATE OF OnOffLineStatus ON T_HVUSERPROFILES
WHEN OLD.OnOffLineStatus IS NOT NEW.OnOffLineStatus
BEGIN
  UPDATE T_HVSTATUSCOUNTS SET Players = Players - 1 WHERE OnOffLineStatus = OLD.OnOffLineStatus;
  INSERT INTO T_HVSTATUSCOUNTS (OnOffLineStatus, Players) VALUES (NEW.OnOffLineStatus, 1)
    ON CONFLICT (OnOffLineStatus) DO UPDATE SET Players = Players + 1;
END;
