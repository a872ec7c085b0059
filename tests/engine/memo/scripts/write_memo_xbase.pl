#!/usr/bin/perl
# Writes a table with a memo field through Perl's XBase module, for the
# memo tests:  write_memo_xbase.pl KIND TABLE.dbf TEXTS
# KIND 131 (dBASE III), 139 (dBASE IV) or 245 (FoxPro .fpt); TEXTS holds one
# memo a line as hex bytes, "." for an empty one, "-" for one never
# assigned. Record n gets
# the title "rn". XBase stores the bytes as given.
use strict;
use warnings;

BEGIN {
  eval { require XBase; 1 } or do {
    print STDERR "XBase is missing (Debian package libdbd-xbase-perl): $@";
    exit 3;
  };
}

my ($kind, $path, $texts_path) = @ARGV;
my %versions = (131 => 3, 139 => 0x8B, 245 => 0xF5);
my $version = $versions{$kind} or die "unknown kind $kind\n";
open(my $in, '<', $texts_path) or die "$texts_path: $!\n";
my @texts;
while (my $line = <$in>) {
  chomp $line;
  next if $line eq '';
  push @texts, $line eq '-' ? undef : $line eq '.' ? '' : pack('H*', $line);
}
close $in;

my $table = XBase->create(
  name           => $path,
  version        => $version,
  field_names    => ['TITLE', 'NOTES'],
  field_types    => ['C', 'M'],
  field_lengths  => [10, 10],
  field_decimals => [0, 0],
) or die XBase->errstr;
for my $n (0 .. $#texts) {
  $table->set_record($n, 'r' . ($n + 1), $texts[$n]) or die $table->errstr;
}
$table->close;
