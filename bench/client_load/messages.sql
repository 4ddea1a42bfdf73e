-- One client's relay chat poll (every 5 seconds), as the client sends it.
\set player random(1, 100000)
SELECT RelaySeq, SUBSTR(MessageUniqueID, 1, 39), SUBSTR(SenderUniqueID, 1, 39), SUBSTR(MessageTxt, 1, 1001), ''
  FROM T_HVMESSAGES WHERE RecipientUniqueID = '{BENCH-' || :player || '}'
  ORDER BY RelaySeq LIMIT 50;
