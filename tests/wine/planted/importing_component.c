/* A stand-in for the component whose initWeb needs a DLL of its own (dependency.c), found by
   the loader when the component is loaded. */
__declspec(dllimport) int BrisoltPlantedDependency(void);

__declspec(dllexport) int __cdecl initWeb(void* businessNumber, void* companyName) {
  (void)businessNumber;
  (void)companyName;
  return BrisoltPlantedDependency();
}
