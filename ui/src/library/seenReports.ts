const KEY = 'qv.autoUpdateReport.seen';

/** The ids of automatic update reports already shown, kept across reloads. */
export function reportSeen(id: string): boolean {
  try {
    return (JSON.parse(localStorage.getItem(KEY) ?? '[]') as string[]).includes(id);
  } catch {
    return false;
  }
}

export function markReportSeen(id: string): void {
  try {
    const seen = (JSON.parse(localStorage.getItem(KEY) ?? '[]') as string[]).filter((x) => x !== id);
    localStorage.setItem(KEY, JSON.stringify([...seen.slice(-19), id]));
  } catch {
    // Storage refused: the report may be shown once more, nothing else is lost.
  }
}
