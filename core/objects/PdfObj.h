#pragma once

// Base of the PDF object model. Objects are held by shared_ptr and shared by
// reference: a change to a cached object is seen by every later resolution.
// A kind tag on the base gives cheap type tests and casts:
//   auto d = MakeObj<PdfDict>();   Is<PdfDict>(p);   As<PdfDict>(p)
// nullptr means "no object"; the PDF null is the shared PdfNull::Instance().

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace Vorn::Pagewright::Engine {

enum class PdfKind : uint8_t { Int, Real, Str, Name, Bool, Null, Array, Dict, Stream, Ref };

class PdfObj {
public:
    virtual ~PdfObj() = default;

    PdfKind Kind() const { return kind_; }

    // Appends the object written as PDF syntax (one byte per character).
    virtual void AppendPdf(std::string& out) const = 0;
    // The object written as PDF syntax.
    std::string ToPdfString() const;
    // Diagnostic text. Numbers, names and references give their value; other
    // kinds give their type name (e.g. "Vorn.Pagewright.Engine.PdfDict").
    virtual std::string ToString() const;

protected:
    explicit PdfObj(PdfKind kind) : kind_(kind) {}
    PdfObj(const PdfObj&) = default;
    PdfObj& operator=(const PdfObj&) = default;

private:
    PdfKind kind_;
};

using PdfObjPtr = std::shared_ptr<PdfObj>;

// Creates an object of kind T. MakeObj<PdfNull>() gives the shared instance.
template <class T, class... Args>
std::shared_ptr<T> MakeObj(Args&&... args) {
    if constexpr (T::kKind == PdfKind::Null) {
        static_assert(sizeof...(Args) == 0, "PdfNull takes no arguments");
        return T::Instance();
    } else {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
}

// True when p is a non-null object of kind T.
template <class T, class U>
bool Is(const std::shared_ptr<U>& p) {
    return p && p->Kind() == T::kKind;
}
template <class T>
bool Is(const PdfObj* p) {
    return p && p->Kind() == T::kKind;
}

// p as a T, or nullptr when p is null or of another kind.
template <class T, class U>
std::shared_ptr<T> As(const std::shared_ptr<U>& p) {
    if (!p || p->Kind() != T::kKind) return nullptr;
    return std::static_pointer_cast<T>(p);
}
template <class T>
const T* As(const PdfObj* p) {
    if (!p || p->Kind() != T::kKind) return nullptr;
    return static_cast<const T*>(p);
}
template <class T>
T* As(PdfObj* p) {
    if (!p || p->Kind() != T::kKind) return nullptr;
    return static_cast<T*>(p);
}

// Object equality as the model defines it: identity, except that two
// references are equal when number and generation match.
bool ObjEquals(const PdfObjPtr& a, const PdfObjPtr& b);

// Appends an object's PDF text; an absent object (which containers never
// hold) is written as null.
void AppendPdfOrNull(std::string& out, const PdfObj* obj);

}  // namespace Vorn::Pagewright::Engine
