/** Initials of a user: the name's word initials (two at most), else the e-mail's first letter, else "?". */
export function getInitials(fullName?: string | null, email?: string | null): string {
  if (fullName) {
    return fullName
      .split(' ')
      .map((word) => word.charAt(0))
      .join('')
      .toUpperCase()
      .slice(0, 2);
  }
  if (email) return email.charAt(0).toUpperCase();
  return '?';
}
