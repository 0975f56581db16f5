// GoogleTest, which every test source includes.
#pragma once
#include <gtest/gtest.h>
