-- One client's relay command poll (every 5 seconds), as the client sends it.
\set player random(1, 100000)
SELECT RelaySeq, SUBSTR(CommandUniqueID, 1, 39), SUBSTR(PlayerUniqueID, 1, 39), SUBSTR(CommandTxt, 1, 65),
       SUBSTR(MatchUniqueID, 1, 39)
  FROM T_HVGAMECOMMANDS WHERE AcceptedBln = 0 AND RecipientUniqueID = '{BENCH-' || :player || '}'
  ORDER BY RelaySeq LIMIT 50;
