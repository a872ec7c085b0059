// Uyactabl: the numbers of the expression language that compiled code and
// its readers share: value type codes, lexer tokens, operation codes and
// grammar rule numbers. The parser itself is hand-written (kxparser_parse.cpp);
// no state tables are kept.
#pragma once

#include <cstdint>

namespace kx {

// ---- Value types ------------------------------------------------------------
// 331 and 332 are also the tokens of a string and a number literal.
inline constexpr int32_t kTypeC = 331;  // character
inline constexpr int32_t kTypeN = 332;  // numeric (F fields read as N)
inline constexpr int32_t kTypeL = 333;  // logical
inline constexpr int32_t kTypeD = 334;  // date
inline constexpr int32_t kTypeM = 335;  // memo

// ---- Tokens -----------------------------------------------------------------
// Single characters ( + - * / ^ = < > ( ) , ) are their own codes; "**" is '^'.
inline constexpr int32_t kTokenEnd = 0;
inline constexpr int32_t kTokenFunctionFirst = 257;
inline constexpr int32_t kTokenAbs = 257;
inline constexpr int32_t kTokenAsc = 259;
inline constexpr int32_t kTokenAt = 261;
inline constexpr int32_t kTokenCdow = 264;
inline constexpr int32_t kTokenChr = 266;
inline constexpr int32_t kTokenCmonth = 267;
inline constexpr int32_t kTokenCtod = 269;
inline constexpr int32_t kTokenDate = 270;
inline constexpr int32_t kTokenDay = 271;
inline constexpr int32_t kTokenDeleted = 272;
inline constexpr int32_t kTokenDow = 274;
inline constexpr int32_t kTokenDtoc = 275;
inline constexpr int32_t kTokenDtos = 277;
inline constexpr int32_t kTokenIif = 283;
inline constexpr int32_t kTokenInt = 284;
inline constexpr int32_t kTokenLeft = 288;
inline constexpr int32_t kTokenLen = 289;
inline constexpr int32_t kTokenLower = 292;
inline constexpr int32_t kTokenLtrim = 293;
inline constexpr int32_t kTokenMax = 294;
inline constexpr int32_t kTokenMin = 295;
inline constexpr int32_t kTokenMod = 296;
inline constexpr int32_t kTokenMonth = 297;
inline constexpr int32_t kTokenRecno = 300;
inline constexpr int32_t kTokenReplicate = 301;
inline constexpr int32_t kTokenRight = 302;
inline constexpr int32_t kTokenRound = 303;
inline constexpr int32_t kTokenRtrim = 305;
inline constexpr int32_t kTokenSoundex = 308;
inline constexpr int32_t kTokenSpace = 310;
inline constexpr int32_t kTokenStr = 311;
inline constexpr int32_t kTokenStuff = 312;
inline constexpr int32_t kTokenSubstr = 313;
inline constexpr int32_t kTokenTrim = 316;
inline constexpr int32_t kTokenUpper = 318;
inline constexpr int32_t kTokenVal = 319;
inline constexpr int32_t kTokenYear = 320;
inline constexpr int32_t kTokenFunctionLast = 320;
// Fields of the selected area by type, then of an aliased area.
inline constexpr int32_t kTokenFieldC = 321;
inline constexpr int32_t kTokenFieldN = 322;
inline constexpr int32_t kTokenFieldL = 323;
inline constexpr int32_t kTokenFieldD = 324;
inline constexpr int32_t kTokenFieldM = 325;
inline constexpr int32_t kTokenAliasFieldC = 326;
inline constexpr int32_t kTokenAliasFieldN = 327;
inline constexpr int32_t kTokenAliasFieldL = 328;
inline constexpr int32_t kTokenAliasFieldD = 329;
inline constexpr int32_t kTokenAliasFieldM = 330;
inline constexpr int32_t kTokenString = 331;
inline constexpr int32_t kTokenNumber = 332;
inline constexpr int32_t kTokenUnknown = 336;  // never accepted
inline constexpr int32_t kTokenFalse = 337;
inline constexpr int32_t kTokenTrue = 338;
inline constexpr int32_t kTokenNot = 339;
inline constexpr int32_t kTokenOr = 340;
inline constexpr int32_t kTokenAnd = 341;
inline constexpr int32_t kTokenNotEqual = 342;      // "#" or "<>"
inline constexpr int32_t kTokenLessEqual = 343;     // "<="
inline constexpr int32_t kTokenGreaterEqual = 344;  // ">="
inline constexpr int32_t kTokenExactEqual = 345;    // "=="
inline constexpr int32_t kTokenSubstring = 346;     // "$"

// ---- Operation codes ----------------------------------------------------------
// 0 is a constant and -1 ends the code. Functions use their token as
// opcode, fields the token of their type (321..330).
inline constexpr int32_t kOpConstant = 0;
inline constexpr int32_t kOpEnd = -1;
inline constexpr int32_t kOpAddNN = 347;
inline constexpr int32_t kOpAddND = 348;
inline constexpr int32_t kOpAddDN = 349;
inline constexpr int32_t kOpAddCC = 350;
inline constexpr int32_t kOpSubNN = 351;
inline constexpr int32_t kOpSubDN = 352;
inline constexpr int32_t kOpSubDD = 353;
inline constexpr int32_t kOpSubCC = 354;
inline constexpr int32_t kOpMul = 355;
inline constexpr int32_t kOpDiv = 356;
inline constexpr int32_t kOpPower = 357;
inline constexpr int32_t kOpEqualN = 358;
inline constexpr int32_t kOpEqualD = 359;
inline constexpr int32_t kOpEqualC = 360;
inline constexpr int32_t kOpEqualL = 361;
inline constexpr int32_t kOpExactEqualC = 362;
inline constexpr int32_t kOpSubstringC = 363;
inline constexpr int32_t kOpGreaterN = 364;
inline constexpr int32_t kOpGreaterD = 365;
inline constexpr int32_t kOpGreaterC = 366;
inline constexpr int32_t kOpLessN = 367;
inline constexpr int32_t kOpLessD = 368;
inline constexpr int32_t kOpLessC = 369;
inline constexpr int32_t kOpNotEqualN = 370;
inline constexpr int32_t kOpNotEqualD = 371;
inline constexpr int32_t kOpNotEqualC = 372;
inline constexpr int32_t kOpNotEqualL = 373;
inline constexpr int32_t kOpLessEqualN = 374;
inline constexpr int32_t kOpLessEqualD = 375;
inline constexpr int32_t kOpLessEqualC = 376;
inline constexpr int32_t kOpGreaterEqualN = 377;
inline constexpr int32_t kOpGreaterEqualD = 378;
inline constexpr int32_t kOpGreaterEqualC = 379;
inline constexpr int32_t kOpOr = 380;
inline constexpr int32_t kOpAnd = 381;
inline constexpr int32_t kOpNot = 382;
inline constexpr int32_t kOpNegate = 383;

// ---- Grammar rules ------------------------------------------------------------
// The numbers of the productions. The parser reduces them in the order the
// numbered grammar does; the numbers name them for readers of the code.
enum GrammarRule : int16_t {
  kRuleAccept = 0,
  kRuleStart = 3,  // start -> expr
  kRuleAdd = 4,
  kRuleSubtract = 5,
  kRuleMultiply = 6,
  kRuleDivide = 7,
  kRuleEqual = 8,
  kRuleSubstring = 9,
  kRuleExactEqual = 10,
  kRuleGreater = 11,
  kRuleLess = 12,
  kRuleNotEqual = 13,
  kRuleLessEqual = 14,
  kRuleGreaterEqual = 15,
  kRuleOr = 16,
  kRuleAnd = 17,
  kRuleAliasNumericField = 18,
  kRuleNumericField = 19,
  kRuleYear = 20,
  kRuleMonth = 21,
  kRuleDow = 22,
  kRuleDay = 23,
  kRuleAt = 24,
  kRuleRound = 25,
  kRuleMod = 26,
  kRuleMin = 27,
  kRuleMax = 28,
  kRuleInt = 44,
  kRuleAbs = 46,
  kRuleVal = 47,
  kRuleLen = 48,
  kRuleAsc = 49,
  kRuleRecno = 51,
  kRuleAliasDateField = 54,
  kRuleDateField = 55,
  kRuleCtod = 56,
  kRuleDateFunction = 57,
  kRuleAliasCharacterField = 58,
  kRuleCharacterField = 59,
  kRuleStuff = 60,
  kRuleIif = 61,
  kRuleStr3 = 62,
  kRuleStr2 = 63,
  kRuleStr1 = 64,
  kRuleSubstr = 65,
  kRuleRight = 66,
  kRuleReplicate = 67,
  kRuleLeft = 68,
  kRuleDtos = 69,
  kRuleDtoc = 70,
  kRuleCmonth = 71,
  kRuleCdow = 72,
  kRuleUpper = 73,
  kRuleSoundex = 74,
  kRuleTrim = 76,
  kRuleRtrim = 77,
  kRuleLtrim = 78,
  kRuleLower = 79,
  kRuleSpace = 81,
  kRuleChr = 83,
  kRuleAliasLogicalField = 85,
  kRuleLogicalField = 86,
  kRuleDeleted = 91,
  kRuleAliasMemoField = 92,
  kRuleMemoField = 93,
  kRuleTrue = 94,
  kRuleFalse = 95,
  kRuleStringLiteral = 96,
  kRuleNumberLiteral = 97,
  kRuleParentheses = 98,
  kRuleNot = 99,
  kRuleUnaryPlus = 100,
  kRuleUnaryMinus = 101,
  kRulePower = 102,
  kRulePrimary = 103,
  kRuleLiteral = 104,
  kRuleTyped = 105,
  kRuleTypedLogical = 106,
  kRuleTypedCharacter = 107,
  kRuleTypedDate = 108,
  kRuleTypedNumeric = 109,
};

// The parser's stack holds this many states; one more is an overflow.
inline constexpr int kParserStackSize = 150;

}  // namespace kx
