import { en, type MessageKey } from '../i18n/en';
import { t } from '../i18n/i18n';

/** A publication or version status in words; a status this version does not know shows as it came. */
export function statusLabel(status: string): string {
  const key = `studio.status.${status}` as MessageKey;
  return key in en ? t(key) : status;
}
