// The whole engine in one header.
#pragma once

#include "engine/common/coding.h"
#include "engine/common/kxcommon.h"
#include "engine/common/kxutils.h"
#include "engine/common/pascal.h"
#include "engine/datetime/timedate.h"
#include "engine/expr/kxparser.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndxlow.h"
#include "engine/memo/memo.h"
#include "engine/print/kxprint.h"
#include "engine/startup.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "engine/table/kxdbflow.h"
#include "engine/vfile/kxvfile.h"
