#include "reposit/platform/utils/qvdate.h"

const QvUString& QvDate::GetDefaultDateFormat() {
    static const QvUString format(u"MM/DD/YYYY HH24:MI:SS");
    return format;
}
