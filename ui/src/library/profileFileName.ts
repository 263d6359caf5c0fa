// Characters no file name on any of the players' systems may hold, and the control characters.
// eslint-disable-next-line no-control-regex
const FORBIDDEN = /[<>:"/\\|?*\u0000-\u001f]/g;

/** The file name proposed when a profile is saved to a file. */
export function profileFileName(profileName: string): string {
  const base = profileName
    .replace(FORBIDDEN, ' ')
    .replace(/\s+/gu, ' ')
    .trim()
    .replace(/[. ]+$/u, '');
  return `${base || 'profile'}.qvprofile`;
}

/** A collection link or a bare collection id pasted into the profile import box, else null. */
export function collectionIdOf(text: string): string | null {
  const s = text.trim();
  if (/^col_[A-Za-z0-9_-]+$/u.test(s)) return s;
  const m = /^(?:https?:\/\/[^/]+\/|quorvel:\/\/)collections?\/([A-Za-z0-9_-]+)\/?(?:[?#].*)?$/u.exec(s);
  return m ? m[1]! : null;
}
