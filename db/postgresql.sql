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
