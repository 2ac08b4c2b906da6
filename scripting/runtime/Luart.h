#pragma once
// The Lua binding runtime: include this.
#include "scripting/runtime/Class.h"
#include "scripting/runtime/Error.h"
#include "scripting/runtime/FileReader.h"
#include "scripting/runtime/Looper.h"
#include "scripting/runtime/Stack.h"
#include "scripting/runtime/State.h"
#include "scripting/runtime/Value.h"
