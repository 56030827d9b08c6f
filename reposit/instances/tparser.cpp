#include "reposit/instances/tparser.h"

int TOptions::m_bIsSecurityEnabled = 1;

TOptions::~TOptions() = default;
