/** The launcher version this page was built for: the build's project version. */
export const kPageVersion: string = __QHV_LAUNCHER_VERSION__;
