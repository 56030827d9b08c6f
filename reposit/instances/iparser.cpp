#include "reposit/instances/iparser.h"

#include "reposit/platform/assert/qvassert.h"

// The instance parse needs the per-thread parser access and its context callback, which come
// with the expression checks.
int TRepWidgetInstanceParser::parseAll(zostream*, int) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

int TRepWidgetInstanceParser::parseAttribute(const QvUString&, QvUString&, QvUString&, TRepObjectAttr*) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

int TRepWidgetInstanceParser::parsePort(const QvUString&, TTableField*, QvUString&, QvUString&, int) {
    qvassert(__FILE__, __LINE__);
    return -1;
}
