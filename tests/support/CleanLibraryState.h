#pragma once
// The library keeps some state program-wide: a cancel request, text a wait carried over
// to the next one, the last result, and the recording trace. A test that runs library
// code starts from all of it cleared and leaves it cleared, so no test sees what an
// earlier one left. Holding one of these (first among a fixture's members, or at the top
// of a test) does both; Clear() starts a case of a table afresh.
namespace zorv::test {

class CleanLibraryState {
public:
    CleanLibraryState() { Clear(); }
    ~CleanLibraryState() { Clear(); }
    CleanLibraryState(const CleanLibraryState&) = delete;
    CleanLibraryState& operator=(const CleanLibraryState&) = delete;

    static void Clear();
};

}  // namespace zorv::test
