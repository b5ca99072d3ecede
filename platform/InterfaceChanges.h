#pragma once
// Word from the system that the adapter list may have changed: an adapter came, went, was
// renamed, went up or down, or gained or lost an IPv4 address. A selectable descriptor
// becomes readable when word has come, so a main loop can watch it and sleep meanwhile.
class IInterfaceChanges {
public:
    virtual ~IInterfaceChanges() = default;
    // The descriptor to watch for reading; below 0 when no word can ever come (the source
    // could not be opened).
    virtual int Descriptor() const = 0;
    // Why the source could not be opened: the system's error number, else 0.
    virtual int Error() const { return 0; }
    // Reads everything that has come, without waiting. True when any of it announced a
    // change, or when so much came that some was lost: anything may have changed then.
    virtual bool Take() = 0;
};
