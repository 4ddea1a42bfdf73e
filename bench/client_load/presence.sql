-- One client's presence refresh (every 30 seconds): the status of each of
-- ten contacts, then the four player counts.
\set c random(1, 99990)
SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '{BENCH-' || :c || '}' LIMIT 2;
SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '{BENCH-' || (:c + 1) || '}' LIMIT 2;
SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '{BENCH-' || (:c + 2) || '}' LIMIT 2;
SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '{BENCH-' || (:c + 3) || '}' LIMIT 2;
SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '{BENCH-' || (:c + 4) || '}' LIMIT 2;
SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '{BENCH-' || (:c + 5) || '}' LIMIT 2;
SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '{BENCH-' || (:c + 6) || '}' LIMIT 2;
SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '{BENCH-' || (:c + 7) || '}' LIMIT 2;
SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '{BENCH-' || (:c + 8) || '}' LIMIT 2;
SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '{BENCH-' || (:c + 9) || '}' LIMIT 2;
SELECT COALESCE((SELECT Players FROM V_HVSTATUSCOUNTS WHERE OnOffLineStatus = 'Online'), 0);
SELECT COALESCE((SELECT Players FROM V_HVSTATUSCOUNTS WHERE OnOffLineStatus = 'Offline'), 0);
SELECT COALESCE((SELECT Players FROM V_HVSTATUSCOUNTS WHERE OnOffLineStatus = 'Playing In A Match'), 0);
SELECT COALESCE((SELECT Players FROM V_HVSTATUSCOUNTS WHERE OnOffLineStatus = 'Awaiting A Challenge'), 0);
