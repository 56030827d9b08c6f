/*
 * Registers both test classes with the serialization system under their ids.
 */
#include "tests/reposit/source_target/tables_host.h"

QV_IMPLEMENT_SERIAL(TestField, TTableField, kTestFieldClassId)
QV_IMPLEMENT_SERIAL(TestTable, TRepTable, kTestTableClassId)
