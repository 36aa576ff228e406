#pragma once

class IPdfEnvironment;

/// Owns the Little CMS transform from 8-bit CMYK in the environment's default profile to 8-bit sRGB.
class CPdfCMYKTransform {
public:
    explicit CPdfCMYKTransform(IPdfEnvironment& environment);
    CPdfCMYKTransform(const CPdfCMYKTransform&) = delete;
    CPdfCMYKTransform& operator=(const CPdfCMYKTransform&) = delete;
    ~CPdfCMYKTransform();

    /// Null when the profile is missing or unusable. Any thread may use it.
    void* Handle() const { return m_handle; }

private:
    void* m_handle = nullptr;
};
