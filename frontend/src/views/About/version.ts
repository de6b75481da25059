// The self-update's pure parts: whether the dashboard names a newer launcher,
// and the byte counts of the download.

function versionParts(version: string): number[] {
  const bare = version.startsWith('v') ? version.slice(1) : version;
  // Number(): blanks around a piece are ignored, an empty piece is 0, anything else NaN.
  return bare.split('.').map((piece) => Number(piece));
}

/**
 * True when `remote` is newer than `current` by its first three numeric
 * parts. A missing or non-numeric part never compares greater or equal.
 */
export function isNewerVersion(remote: string, current: string): boolean {
  const r = versionParts(remote);
  const d = versionParts(current);
  const gt = (i: number) => (r[i] ?? NaN) > (d[i] ?? NaN);
  const eq = (i: number) => (r[i] ?? NaN) === (d[i] ?? NaN);
  return gt(0) || (eq(0) && gt(1)) || (eq(0) && eq(1) && gt(2));
}

export function formatUpdateBytes(count: number): string {
  if (count < 1024) return `${count} B`;
  if (count < 1024 * 1024) return `${(count / 1024).toFixed(1)} KB`;
  return `${(count / 1024 / 1024).toFixed(1)} MB`;
}

/** The bar's percentage, or null while the total is unknown. */
export function updatePercent(done: number, total: number | null): number | null {
  if (total === null || total === 0) return null;
  return Math.min(100, (done / total) * 100);
}
