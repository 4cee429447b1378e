// Names of the destination's verdicts for the tests' messages and tables.
#pragma once

#include "engine/install_plan.h"

inline const char* VerdictName(LocationVerdict verdict)
{
    switch (verdict)
    {
    case LocationVerdict::UnsafeNames:
        return "unsafe names";
    case LocationVerdict::Unusable:
        return "unusable";
    case LocationVerdict::Missing:
        return "missing";
    case LocationVerdict::NoRoom:
        return "no room";
    case LocationVerdict::OtherProduct:
        return "another product";
    case LocationVerdict::Ready:
        return "ready";
    }
    return "?";
}
