/** The launcher version this page was built for. */
export const kPageVersion = '0.36.8';
