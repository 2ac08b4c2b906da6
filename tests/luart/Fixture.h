#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/runtime/Luart.h"

// A fresh VM per test; script errors that reach the host's handler are collected.
class LuaFixture : public ::testing::Test {
protected:
    LuaFixture() {
        lua.SetErrorHandler(
            [this](const luart::ScriptError& e) { errors.push_back(e.Describe()); });
        lua.SetLogHandler([this](const std::string& s) { logs.push_back(s); });
    }
    luart::Values Run(const std::string& code) { return lua.DoString(code); }
    // The message of the error that `body` raises, as a script's pcall sees it.
    std::string ScriptErrorOf(const std::string& body) {
        luart::Values r = lua.DoString("local ok, err = pcall(function() " + body +
                                       "\nend) return ok, tostring(err)");
        EXPECT_FALSE(r.at(0).AsBool()) << "no error from: " << body;
        return r.at(1).AsString();
    }

    luart::State lua;
    std::vector<std::string> errors;
    std::vector<std::string> logs;
};
