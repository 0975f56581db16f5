// wxWidgets' common headers, for the wxWidgets targets only.
#pragma once
#include <wx/wx.h>
