// The process-wide keyword tables of effect files: state names and the
// enumerated values they take, as the Direct3D 9 names without their prefix.
// Ordered maps, so that a failed lookup can list the accepted names.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Transparent ordering: lookups take a string_view of the upper-cased key.
typedef std::map<std::string, uint32_t, std::less<>> KeywordTable;

// The value of `key`; otherwise 0 and every name of the table, in byte order
// joined by ", ", appended to `expected` (the caller's failure signal).
uint32_t FindKeyword(const KeywordTable& table, std::string_view key, std::string& expected);

std::string ToUpperAscii(const std::string& text);
bool EqualsNoCase(const std::string& a, const char* b);

// State names (the name is upper-cased first).
uint32_t FindTextureStageStateType(const std::string& name, std::string& expected);
uint32_t FindSamplerStateType(const std::string& name, std::string& expected);
uint32_t FindTransformStateType(const std::string& name, std::string& expected);
uint32_t FindRenderStateTypeKeyword(const std::string& name, std::string& expected);

// State values by the state's kind; a failure leaves an expected-text.
uint32_t ParseTextureStageStateValue(uint32_t state, const std::string& value, std::string& expected);
uint32_t ParseSamplerStateValue(uint32_t state, const std::string& value, std::string& expected);
uint32_t ParseRenderStateValueKeyword(const std::string& value, uint32_t state, std::string& expected);

// Vertex declaration tables.
uint32_t FindDeclarationType(const std::string& name, std::string& expected);
uint32_t FindDeclarationUsage(const std::string& name, std::string& expected);
uint32_t DeclarationTypeSize(uint32_t type);

// Value syntax of effect files.
// scanf's "%i" (sign, decimal, 0x hex, 0 octal), then "0x%x"; all 32 bits are
// kept whatever the C runtime does with overflow. Text after the number is ignored.
bool ParseIntegerValue(const std::string& text, int32_t& value);
// scanf's "%u": decimal with an optional sign, modulo 2^32.
bool ParseUnsignedValue(const std::string& text, uint32_t& value);
// scanf's "%f"; the state value is the float's bit pattern.
bool ParseFloatBits(const std::string& text, uint32_t& bits);
// "Variable:" in any case; `name` is the rest.
bool ParseVariableReference(const std::string& text, std::string& name);

// The names of the tables, for tests.
const KeywordTable& TextureStageStateNames();
const KeywordTable& SamplerStateNames();
const KeywordTable& RenderStateNames();
const KeywordTable& TransformStateNames();
