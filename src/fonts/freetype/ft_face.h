#pragma once

#include "core/ref.h"

struct FT_FaceRec_;

struct CPdfFreeTypeTools {
    /// NoMemory for FreeType's out of memory, Unexpected for any other failure.
    static TPdfError ConvertError(int error);
};

/// A counted FreeType face. It must be released before its FreeType library.
class CPdfFTFace : public CPdfRefObjectBase {
public:
    virtual FT_FaceRec_* Face() const = 0;
};

class CPdfFTFaceWrapper final : public CPdfFTFace {
public:
    /// Takes over the face, and closes it on failure.
    static TPdfError Create(FT_FaceRec_* face, CPdfAutoReleasePtr<CPdfFTFace>& result);

    explicit CPdfFTFaceWrapper(FT_FaceRec_* face) : m_face(face) {}

    FT_FaceRec_* Face() const override { return m_face; }

private:
    ~CPdfFTFaceWrapper() override;

    FT_FaceRec_* m_face;
};
