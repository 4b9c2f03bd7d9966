// The owner of one object of a C library's for the life of a scope or of
// the object holding it: Release runs on every way out, so that a function
// with several early returns cannot leak what it made, and a member whose
// type is a holder says so in its declaration. Move-only; no exceptions.
// Invariant: the pointer held is null or owned by the holder alone.
#ifndef PELM_CHOLDER_H
#define PELM_CHOLDER_H

template <typename T, void (*Release)(T*)>
class CHolder {
public:
    CHolder() : held_(nullptr) {}
    // Takes ownership of held, which may be null.
    explicit CHolder(T* held) : held_(held) {}
    ~CHolder() { Free(); }

    CHolder(CHolder&& other) : held_(other.Take()) {}
    CHolder& operator=(CHolder&& other)
    {
        if (this != &other)
            Reset(other.Take());
        return *this;
    }
    CHolder(const CHolder&) = delete;
    CHolder& operator=(const CHolder&) = delete;

    T* Get() const { return held_; }
    bool IsNull() const { return held_ == nullptr; }
    // Releases what was held and takes ownership of held.
    void Reset(T* held = nullptr)
    {
        Free();
        held_ = held;
    }
    // For a function that stores a new object of its own at *out (null or
    // not, on success or failure): what was held is released first, and
    // the holder owns what the function leaves there.
    T** Out()
    {
        Reset();
        return &held_;
    }
    // Hands ownership to the caller; the holder is empty after.
    T* Take()
    {
        T* held = held_;
        held_ = nullptr;
        return held;
    }

private:
    void Free()
    {
        if (held_ != nullptr)
            Release(held_);
    }

    T* held_;
};

#endif
