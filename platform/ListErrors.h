#pragma once
// The error of a list read or changed at an index it does not have.
#include "platform/Errors.h"

#include <string>

class EListError : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] inline void RaiseListIndexError(long long index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Raises the index error unless 0 <= index < count.
inline void CheckListIndex(long long index, long long count)
{
    if (index < 0 || index >= count)
        RaiseListIndexError(index);
}
