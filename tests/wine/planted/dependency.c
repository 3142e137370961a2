/* A DLL that a component imports. The test plants it where only an unsafe search would find
   it (the working directory, PATH) or puts it beside the component. */
__declspec(dllexport) int BrisoltPlantedDependency(void) { return 7; }
