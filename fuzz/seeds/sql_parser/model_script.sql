/* SQL-92 Table Creation Script with Engine Extensions */
CREATE TABLE IF NOT EXISTS "kv_system" ( "Key" VARCHAR(20), "Val_Num" FLOAT, "Val_Alpha" VARCHAR(50),
NOCASE PRIMARY KEY ("Key") COMPRESS NONE DESCRIPTION 'Pelagon System table' LOCALE CODE 0 USER MAJOR VERSION 1);
CREATE UNIQUE NOCASE INDEX IF NOT EXISTS "ByPlaceStreetOriginal" ON "norm_trans" ("Original_Place","Original_Street_nr" DESC) COMPRESS NONE;
