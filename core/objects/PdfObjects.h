#pragma once

// The whole PDF object model.

#include "core/objects/PdfArray.h"
#include "core/objects/PdfBool.h"
#include "core/objects/PdfDict.h"
#include "core/objects/PdfInt.h"
#include "core/objects/PdfName.h"
#include "core/objects/PdfNumber.h"
#include "core/objects/PdfNull.h"
#include "core/objects/PdfObj.h"
#include "core/objects/PdfReal.h"
#include "core/objects/PdfRef.h"
#include "core/objects/PdfStr.h"
#include "core/objects/PdfStream.h"
