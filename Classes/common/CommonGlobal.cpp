#include "common/CommonGlobal.h"

CommonGlobal::~CommonGlobal() = default;
