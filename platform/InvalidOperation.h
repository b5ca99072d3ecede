#pragma once
// The error of an operation the platform refused, such as a system table that could not
// be read; the message names what failed.
#include "platform/Errors.h"

class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};
