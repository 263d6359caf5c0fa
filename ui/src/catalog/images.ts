import { ART_NAMES } from './demoCatalog';

/** Our own art, built into /assets/ with the other files: the built address of each picture. */
const ART_URLS: Record<string, string> = import.meta.glob('./art/*.svg', {
  eager: true,
  query: '?url',
  import: 'default',
});

function artUrl(name: string): string | undefined {
  return ART_URLS[`./art/${name}.svg`];
}

/** The picture shown when a mod has none or its picture does not load. */
export const FALLBACK_ART = artUrl('vice-skyline') ?? '';

/** Where a catalogue picture is read from: "art:NAME" is our own bundled art; http(s) and data: stay. */
export function imageSource(url: string | null | undefined): string {
  if (!url) return FALLBACK_ART;
  if (url.startsWith('art:')) {
    const name = url.slice(4);
    return (ART_NAMES.has(name) && artUrl(name)) || FALLBACK_ART;
  }
  if (/^(https?:|data:image\/)/i.test(url)) return url;
  return FALLBACK_ART;
}
